// Colorize: the blend colour, scaled by the alpha of the textured pixel.
sampler2D sam0 : register(s0);

float4 blend_color;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0) : COLOR
{
    float4 s = tex2D(sam0, tex) * vColor;
    return s.a * blend_color;
}
