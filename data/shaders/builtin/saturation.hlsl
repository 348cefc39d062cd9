// Saturation: moves the colour away from (or towards) its grey by `saturation`.
sampler2D sam0 : register(s0);

float4 blend_color;
float4 saturation;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    float a = dot(s, float4(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0.0));
    float4 d = s - float4(a, a, a, a);
    d = s + d * saturation;
    return d * blend_color;
}
